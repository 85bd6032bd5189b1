// Makes a directory of another account's inside one of root's so that it appears whole: never a
// directory with root's owner or a half-set mode under its name, even when the maker is killed.
#pragma once

#include <sys/types.h>

#include <string>

namespace quav_sim {

// Makes the directory name in directory (a descriptor, O_PATH is enough), owned by owner:group with
// mode: under a temporary name (".<name>.XXXXXX", mode 0700, made with mkdirat, so nothing that
// already stands there is used), given its owner and mode through a descriptor of the new directory
// (opened with O_NOFOLLOW|O_DIRECTORY, so a link swapped into its place is never followed), then
// renamed to name without replacing anything and the directory flushed. The empty temporary
// directories of makers that were killed between those steps are removed first. Returns false
// (errno set: EEXIST when something appeared at name meanwhile) and leaves no temporary directory
// behind on failure. Callers serialise the makers of one name. Any thread.
bool MakeOwnedDirectory(int directory, const std::string& name, uid_t owner, gid_t group,
                        mode_t mode);

}  // namespace quav_sim
