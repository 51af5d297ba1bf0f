// The TS model's calls into the services above it, installed as at start-up.
#include "common/tsmodel_ops_env.h"
