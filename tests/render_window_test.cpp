#include "standin_gtest.h"
