// The counters behind TESSMORA_COUNT_PATH, in the counting build only.
#include "vector_support/path_counts.h"

namespace tessmora::compositing {

PathCounts path_counts;

}  // namespace tessmora::compositing
