// Tests that need what only root can make, such as a file or a socket of
// another user, end their names in "AsRoot" and begin with
// ZT_SKIP_UNLESS_ROOT().  Run by another user they skip with the reason;
// the test runner (zt_ctest in scripts/setup.sh) lets exactly these skip,
// and only in a run that is not root's.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#define ZT_SKIP_UNLESS_ROOT()                                                       \
  do {                                                                              \
    if (::geteuid() != 0) GTEST_SKIP() << "another user's file needs root to make"; \
  } while (false)
