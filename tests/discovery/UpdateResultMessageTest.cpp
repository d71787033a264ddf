// The message for each update result code, as the wizard shows it and the
// command prints it.
#include <gtest/gtest.h>

#include "discovery/UpdateResultMessage.h"

TEST(UpdateResultMessage, MessageForEveryUpdateResult) {
    const std::string path = "/Library/Fonts/K-FNT-Sample.otf";
    const std::string newFont =
        "新しいフォントファイル\uFF08K-FNT-Sample.otf\uFF09の作成に失敗しました。";
    const struct {
        int32_t code;
        std::string message;
    } cases[] = {
        {2, "改訂元\uFF08/Library/Fonts/K-FNT-Sample.otf\uFF09ファイルの読み込みに失敗しました。"},
        {6, "Tokiwaza R/M/Bの改訂を中止しました。"},
        {7, "K-FNT-Sample.otfの改訂ファイルの読み込みに失敗しました。"},
        {8, newFont},
        {9, newFont},
        {10, newFont},
        {11, newFont},
        {12, "ほかのTokiwaza R/M/Bの改訂が終わらないため、K-FNT-Sample.otfを改訂できませんでした。"},
        // No part of the engine gives another code; it still names the font.
        {3, "K-FNT-Sample.otfの改訂に失敗しました。\uFF08エラー 3\uFF09"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpdateResultMessage::messageForUpdateResult(c.code, path), c.message) << c.code;
    }
}
