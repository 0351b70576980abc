// Hands the suppressions to ThreadSanitizer in a -DSANITIZE=thread build of
// the test program; unused otherwise.
#include "tsan_suppressions.h"

extern "C" const char* __tsan_default_suppressions()
{
    return kTsanSuppressions;
}
