/*
 * Makes a path absolute by its text alone. A relative path is prefixed with the current directory,
 * then split on '/'. Empty and "." steps are dropped, and each ".." removes the step before it.
 */
#include "full_path.h"

#include <unistd.h>  // getcwd

#include <vector>

namespace tempiro {
namespace {

std::string CurrentDirectory() {
    std::vector<char> buffer(256);
    // Any failure doubles the buffer; once it is past 1 MiB the result is "/".
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (buffer.size() > (1u << 20)) return "/";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

}  // namespace

std::string FullPath(const std::string& path) {
    if (path.empty()) return path;
    const std::string joined = path.front() == '/' ? path : CurrentDirectory() + "/" + path;

    std::vector<std::string> steps;
    std::size_t begin = 0;
    // Using "<=" lets the last step after the final slash be read, and also the whole string when
    // it has no slash.
    while (begin <= joined.size()) {
        std::size_t end = joined.find('/', begin);
        if (end == std::string::npos) end = joined.size();
        const std::string step = joined.substr(begin, end - begin);
        if (step == "..") {
            // A ".." at the root stays at the root: "/../a" gives "/a".
            if (!steps.empty()) steps.pop_back();
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        begin = end + 1;
    }

    std::string result;
    for (const auto& step : steps) result += "/" + step;
    return result.empty() ? "/" : result;
}

}  // namespace tempiro
