#pragma once
// File access for the layer files: reading regular files only, replacing a
// file through its temporary twin and a rename, and keeping a file aside.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "vesk_config/error.hpp"

namespace vesk_config::detail {

struct FileRead {
  enum class Outcome { Missing, Failed, Read } outcome = Outcome::Missing;
  std::string bytes;
  IoError error;
};

// A layer file larger than this is a read failure: a sparse file may claim
// any size, and no configuration comes near it.
inline constexpr std::uint64_t kMaxConfigFile = std::uint64_t{1} << 20;

// A FIFO, a device or a directory named like a layer file is a read
// failure, never a blocked reader: the type is checked on the descriptor,
// opened without blocking (symbolic links are followed). So, with EACCES,
// is a file someone else could have written (see `changeable_by_others`,
// judged by the name after the read, which must still lead to the file
// the bytes came from), and any file in a directory someone else could
// have changed (see `layer_dir_changeable_by_others`), which is not even
// opened: its settings would be another's, beside the user's key. A file
// replaced while it is read is read again, a few times, then refused.
FileRead read_regular_file(const std::filesystem::path& path);

// Why the layer file at `path`, of `owner` and `mode` (those of the file a
// link leads to), may hold what someone else wrote, as remote-login tools
// judge their own configuration: it, or the link at its name, belongs to
// another user (root aside), or group or others can write it. Nothing
// when only the user or root could have.
std::optional<std::string> changeable_by_others(const std::filesystem::path& path, uid_t owner, mode_t mode);

// Why the directory `dir` (the one a link there leads to) may have had its
// entries put there by someone else, by the same rule: it belongs to
// another user (root aside), or group or others can write it (sticky or
// not: whoever may add an entry may add any). Nothing when it is absent.
std::optional<std::string> layer_dir_changeable_by_others(const std::filesystem::path& dir);

// Refused, before a save writes a secret, while any of `layers` stands
// there changeable by others: loading would merge it beside the key.
base::Result<void, IoError> no_layer_others_can_change(std::span<const std::filesystem::path> layers);

// "config.json" → "config.json.tmp": the extension becomes "json.tmp".
std::filesystem::path temp_path_of(const std::filesystem::path& target);

// Whether `read_regular_file` would read `text` back from `target`: a
// longer text is refused with the reader's own "archivo demasiado grande"
// text, since a layer saved that way would be skipped at the next load.
base::Result<void, IoError> fits_reader(const std::filesystem::path& target, std::string_view text);

// Writes `text` into a temporary file of this save's own beside `target`
// ("<name>.json.tmp-<pid>-<random>"), flushes it and renames it onto
// `target`; a text that does not fit the reader is refused first, with no
// file touched. The temporary file is created exclusively, never through a
// link, and removed again when any later step fails; whatever stands at
// the temporary name older writers shared ("<name>.json.tmp") is removed.
// It is never writable by group or others whatever the umask, and
// `owner_only` (a file that holds secrets) makes it 0600.
base::Result<void, IoError> replace_file(const std::filesystem::path& target, std::string_view text,
                                         bool owner_only);

// Whether secrets may be written into `dir`, asked before a save touches
// any file. Refused, with nothing changed, when `dir` (a link: the link
// itself and the directory it leads to), the directory that holds its
// name, or the one that really holds it belongs to neither the user nor
// root, or when either parent can be written by group or others (a sticky
// parent aside), as remote-login tools refuse keys in such directories.
// Only then is it tightened to 0700 when the user owns it, and refused
// when it can still be written by group or others.
base::Result<void, IoError> secure_for_credentials(const std::filesystem::path& dir);

// A save's first step where its layers would not be read: the user's own
// `dir` that group or others can write loses those write bits, so that
// what stands in it and what the save writes are read again. Only once
// the checks `secure_for_credentials` makes before it tightens anything
// pass, and while no layer in `layers` may hold what another wrote (the
// user looks at those first); otherwise nothing changes, and the save's
// own checks refuse it.
void take_back_layer_dir(const std::filesystem::path& dir, std::span<const std::filesystem::path> layers);

// Refused, before a save writes a layer, where `dir` is one whose layers
// are not read (see `layer_dir_changeable_by_others`): what it wrote would
// be skipped at the next load.
base::Result<void, IoError> layers_are_read_in(const std::filesystem::path& dir);

// Renames `path` beside itself as "<name>.roto-<unix seconds>" (with a
// counter when that name is taken). A missing file is fine.
base::Result<void, IoError> keep_aside(const std::filesystem::path& path);

// Creates the directory and its missing ancestors, each 0700 whatever the
// umask (as the store makes its own); existing ones stay as they are.
base::Result<void, IoError> make_dirs(const std::filesystem::path& dir);

}  // namespace vesk_config::detail
