// The snapshot of a program that carries none (the snapshot tool itself): the
// tables are then built from the dictionary at start-up.
#include <cstddef>

namespace kensora::rules::detail {
extern const char kSystemDicSnapshot[];
extern const std::size_t kSystemDicSnapshotSize;
const char kSystemDicSnapshot[] = "";
const std::size_t kSystemDicSnapshotSize = 0;
}  // namespace kensora::rules::detail
