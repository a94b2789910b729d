// What a replaced destination keeps besides its bytes: its ACL, its extended
// attributes and its inode flags, exactly, and never an ACL it did not have
// (its folder's default ACL would grant others access). Where the new file
// cannot be given them, the destination is written in place and keeps them.

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "destination_support.h"
#include "folder_state.h"

namespace tempiro {
namespace {

using namespace test_support;
using test_support::PrintTo;

const char kSetfacl[] = "/usr/bin/setfacl";
const char kGetfacl[] = "/usr/bin/getfacl";
const char kChattr[] = "/usr/bin/chattr";
const char kLsattr[] = "/usr/bin/lsattr";

// A tool's standard output, or why it failed.
std::string Tool(std::vector<std::string> args, bool& ok) {
    const ProcessResult run = RunProcess(std::move(args));
    ok = run.exitCode == 0;
    return ok ? run.out : run.err;
}

// Everything the users of a file see of it besides its bytes, read the way
// they read it.
struct Metadata {
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string acl;                                // getfacl's entries
    std::string flags;                              // lsattr's letters
    std::map<std::string, std::string> attributes;  // every extended attribute, ACLs included

    static Metadata Of(const std::string& path) {
        Metadata data;
        const struct stat status = StatOf(path);
        data.mode = status.st_mode & 07777;
        data.uid = status.st_uid;
        data.gid = status.st_gid;
        bool ok = false;
        data.acl = Tool({kGetfacl, "--omit-header", "--absolute-names", path}, ok);
        const std::string listed = Tool({kLsattr, "-d", path}, ok);
        data.flags = listed.substr(0, listed.find(' '));
        char names[4096];
        const ssize_t size = llistxattr(path.c_str(), names, sizeof names);
        for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
            char value[8192];
            const ssize_t length = lgetxattr(path.c_str(), names + at, value, sizeof value);
            data.attributes[names + at] =
                length >= 0 ? std::string(value, static_cast<std::size_t>(length)) : "(unreadable)";
        }
        return data;
    }

    friend bool operator==(const Metadata&, const Metadata&) = default;
    friend void PrintTo(const Metadata& data, std::ostream* out) {
        *out << "mode " << std::oct << data.mode << std::dec << ", owner " << data.uid << ":"
             << data.gid << ", flags " << data.flags << ", attributes";
        for (const auto& [name, value] : data.attributes) *out << " " << name;
        *out << ", ACL\n" << data.acl;
    }
};

// Sets an extended attribute; empty, or why the file system refuses it.
std::string SetAttribute(const std::string& path, const char* name, const std::string& value) {
    if (lsetxattr(path.c_str(), name, value.data(), value.size(), 0) == 0) return {};
    return std::string("cannot set ") + name + ": " + std::strerror(errno);
}

std::string SetAcl(const std::vector<std::string>& args) {
    std::vector<std::string> call{kSetfacl};
    call.insert(call.end(), args.begin(), args.end());
    bool ok = false;
    const std::string why = Tool(call, ok);
    return ok ? std::string() : "no ACLs here: " + why;
}

std::string SetFlags(const std::string& flags, const std::string& path) {
    bool ok = false;
    const std::string why = Tool({kChattr, flags, path}, ok);
    return ok ? std::string() : "no inode flags here: " + why;
}

// One attribute longer than a first guess at its size, zero bytes in it.
std::string LongValue() {
    std::string value;
    for (int i = 0; i < 3000; ++i) value += static_cast<char>(i % 7);
    return value;
}

using SetUp = std::function<std::string(const std::string& dest, const std::string& folder)>;

struct MetadataCase {
    std::string name;
    SetUp setUp;           // gives the destination what the row is about; why it cannot, or empty
    bool inPlace = false;  // the new file cannot be given it: the destination is written in place
    std::vector<std::string> prefix;  // what both front ends are started behind
};

std::string Several(std::initializer_list<std::function<std::string()>> steps) {
    for (const auto& step : steps) {
        if (std::string why = step(); !why.empty()) return why;
    }
    return {};
}

std::vector<MetadataCase> MetadataCases() {
    const auto acl = [](const std::string& dest, const std::string&) {
        chmod(dest.c_str(), 0600);
        return SetAcl({"-m", "u:65534:rw", dest});  // mode 0660 now: the group bits are the mask
    };
    const auto folderDefault = [](const std::string& dest, const std::string& folder) {
        chmod(dest.c_str(), 0640);
        return SetAcl({"-d", "-m", "u:65534:rwx,g:65534:rw", folder});
    };
    const auto attributes = [](const std::string& dest, const std::string&) {
        return Several({[&] { return SetAttribute(dest, "user.note", "kept"); },
                        [&] { return SetAttribute(dest, "user.empty", ""); },
                        [&] { return SetAttribute(dest, "user.long", LongValue()); }});
    };
    const auto flags = [](const std::string& dest, const std::string&) {
        return SetFlags("+dA", dest);  // nodump, noatime
    };
    return {
        {"AclOfAnotherUser", acl, false, {}},
        {"NoAclFromTheFolderDefault", folderDefault, false, {}},
        {"UserAttributes", attributes, false, {}},
        {"InodeFlags", flags, false, {}},
        {"AllAtOnceUnderAFolderDefault",
         [=](const std::string& dest, const std::string& folder) {
             return Several(
                 {[&] { return folderDefault(dest, folder); }, [&] { return acl(dest, folder); },
                  [&] { return attributes(dest, folder); }, [&] { return flags(dest, folder); }});
         },
         false,
         {}},
        // Only CAP_SYS_ADMIN may set a security attribute, and anyone may
        // read it: a run without the right sees one it cannot copy.
        {"SecurityAttributeItMayNotSet",
         [](const std::string& dest, const std::string&) {
             return SetAttribute(dest, "security.tempiro-test", "label");
         },
         true,
         {"/usr/bin/setpriv", "--bounding-set", "-sys_admin", "--"}},
    };
}

class MetadataTest : public testing::TestWithParam<MetadataCase> {};

TEST_P(MetadataTest, DestinationKeepsIt) {
    if (geteuid() != 0) GTEST_SKIP() << "setting these on a file needs root";
    for (const char* tool : {kSetfacl, kGetfacl, kChattr, kLsattr}) {
        if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is missing (make deps)";
    }
    const MetadataCase& row = GetParam();
    if (!row.prefix.empty() && access(row.prefix.front().c_str(), X_OK) != 0)
        GTEST_SKIP() << row.prefix.front() << " is missing";
    TempDir dir;
    const std::string folder = dir / "folder";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string source = dir / "source.sub";
    const std::string dest = folder + "/dest.sub";
    WriteFile(source, Subtitles(64 << 10));
    WriteFile(dest, "the previous file\r\n");
    if (const std::string why = row.setUp(dest, folder); !why.empty()) GTEST_SKIP() << why;

    const Metadata before = Metadata::Of(dest);
    const FileState sourceBefore = FileState::Of(source);
    const std::string expected = Expected(Contents(source));
    ino_t inode = StatOf(dest).st_ino;
    BothConvert(
        source, dest,
        [&] {
            EXPECT_EQ(Contents(dest), expected);
            EXPECT_EQ(Metadata::Of(dest), before);
            const ino_t now = StatOf(dest).st_ino;
            if (row.inPlace) {
                EXPECT_EQ(now, inode) << "replaced by a file without the old one's metadata";
            } else {
                EXPECT_NE(now, inode) << "written in place, not replaced";
            }
            inode = now;
            EXPECT_EQ(Listing(folder), (std::set<std::string>{"dest.sub"}));
            EXPECT_EQ(FileState::Of(source), sourceBefore);
        },
        row.prefix);
}

INSTANTIATE_TEST_SUITE_P(Kept, MetadataTest, testing::ValuesIn(MetadataCases()), RowName{});

}  // namespace
}  // namespace tempiro
