#include <gtest/gtest.h>

#include "Base/Threads.hpp"

int main(int argc, char** argv) {
    // The same waiting policy and thread budget as the application.
    lorvane::applyThreadPolicy(argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
