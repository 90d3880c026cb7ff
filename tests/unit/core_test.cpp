// Unit tests of the board state, start-up tables and FEN set-up.
#include <gtest/gtest.h>

#include "core/core.h"

class CoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startUpTablesAndKeys(); }
    void SetUp() override { newGame(); }
};

TEST_F(CoreTest, StartPositionBuilds) {
    EXPECT_EQ(material[white], 6270);
    EXPECT_EQ(board[4], whiteKingSlot);
    EXPECT_TRUE(stateOk());
}
