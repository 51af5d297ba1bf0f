// The scan's calls into routing and descrambling, installed as at start-up.
#include "common/scan_ops_env.h"
