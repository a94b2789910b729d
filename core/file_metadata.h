#pragma once

#include <sys/stat.h>

namespace tempiro {

// What a new file takes over from the file it is about to replace, so that
// the name keeps meaning the same file to everyone who uses it: the owner and
// group, the permission bits, every extended attribute (the ACLs are the
// system.posix_acl_* ones; user.*, security.* and trusted.* as far as this
// process may see them), and the inode flags that say how to keep its data
// (chattr's d, A, c, s, S, j, t, C, m, u). Attributes the new file got on its
// own, such as an ACL inherited from its folder's default ACL, are removed:
// it ends with the old file's, no more.
//
// False when any of it could not be given to the new file, which must then
// not take the name: it might grant access the old file did not (an ACL lost
// leaves the mask as the group bits) or lose what the old file had.
//
// `to` must be a new, empty file that nobody else has open: the flags for
// compression and copy-on-write can only be set before the first byte.
bool CopyMetadata(int from, const struct stat& old, int to);

}  // namespace tempiro
