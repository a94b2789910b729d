# The front door: every rule is a call of the CMake presets or of scripts/.
.PHONY: all deps build run test bench fuzz format format-check screenshot install package package-check clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake --preset default >/dev/null && cmake --build --preset default

run: build
	@scripts/run

test: deps
	@scripts/test

bench: deps
	@scripts/bench

fuzz: deps
	@scripts/fuzz --runs 10000000

# make install PREFIX=/some/where (default /usr/local)
PREFIX ?= /usr/local
install: build
	@cmake --install build/default --prefix "$(PREFIX)"

package: build
	@scripts/package

# Builds the .deb, installs it with apt, tries the installed programs, removes it.
package-check: package
	@scripts/package-check

# Renders the dialog under Xvfb into docs/tempiro.png.
screenshot: build
	@scripts/screenshot

format:
	@git ls-files --cached --others --exclude-standard '*.cpp' '*.h' | xargs clang-format -i

# Fails, naming each place, when a source file is not as `make format` leaves it
# or shellcheck warns about a shell script (scripts/, .ci/run, the test scripts,
# the bash completion).
format-check: deps
	@git ls-files --cached --others --exclude-standard '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
	@git ls-files --cached --others --exclude-standard -z scripts .ci/run 'tests/*.sh' packaging/tempiro-cli.bash-completion | xargs -0 shellcheck -S warning

clean:
	rm -rf build
