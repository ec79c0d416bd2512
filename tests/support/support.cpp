#include "support/recording_app.h"
