#include <gtest/gtest.h>

#include "item.h"
