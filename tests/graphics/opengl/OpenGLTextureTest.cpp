// The texture cache of the OpenGL drawer on Mesa under Xvfb: sizes and
// padding, sub-rectangle textures, re-uploads after a change, uploads that
// a stale error does not spoil, and release from another thread.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "graphics/image/YAlphaMask.h"
#include "tests/graphics/opengl/GlTestWindow.h"

namespace {

using lh::test::GlTestWindow;
using lh::test::PixelOf;

// Restores the process-wide texture limits a test changes.
class TextureLimits {
public:
    TextureLimits(int32_t maxSize, bool anySize) {
        YOpenGLTexture::maxTextureSize = maxSize;
        YOpenGLTexture::nonPowerOfTwoTextures = anySize;
    }
    ~TextureLimits() {
        YOpenGLTexture::maxTextureSize = saved_;
        YOpenGLTexture::nonPowerOfTwoTextures = savedAny_;
    }

private:
    int32_t saved_ = YOpenGLTexture::maxTextureSize;
    bool savedAny_ = YOpenGLTexture::nonPowerOfTwoTextures;
};

// The texels of the bound texture, as GL holds them (BGRA words).
std::vector<uint32_t> TexelsOf(const YOpenGLTexture& record) {
    std::vector<uint32_t> texels(size_t(record.GetTextureWidth()) * record.GetTextureHeight());
    glBindTexture(GL_TEXTURE_2D, record.GetName());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texels;
}

class OpenGLTextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!window_.Open(64, 64, false, why)) GTEST_SKIP() << why;
    }
    GlTestWindow window_;
};

TEST_F(OpenGLTextureTest, WithoutOddSizesBitmapsArePaddedWithTheirLastColumnAndRow) {
    // The limits are taken after the window's attach step has read them.
    TextureLimits limits(16384, false);
    YBitmap bitmap, small;
    bitmap.SetSize({100, 30});
    for (int32_t i = 0; i < 100 * 30; ++i) bitmap.GetPixels()[i] = 0xFF000000u | uint32_t(i);
    small.SetSize({2, 2});
    small.Fill(0xFF123456);
    window_.WithContext([&] {
        YRect whole{0, 0, 99, 29};
        const YOpenGLTexture* record = YOpenGLTexture::Get(bitmap, whole, 0);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->GetTextureWidth(), 128);
        EXPECT_EQ(record->GetTextureHeight(), 32);
        EXPECT_DOUBLE_EQ(record->GetUExtent(), 0.78125);
        EXPECT_DOUBLE_EQ(record->GetVExtent(), 0.9375);
        const auto texels = TexelsOf(*record);
        EXPECT_EQ(texels[127], bitmap.GetPixels()[99]);                     // last column repeated
        EXPECT_EQ(texels[31 * 128 + 5], bitmap.GetPixels()[29 * 100 + 5]);  // last row repeated
        YRect two{0, 0, 1, 1};
        const YOpenGLTexture* tiny = YOpenGLTexture::Get(small, two, 0);
        ASSERT_NE(tiny, nullptr);
        EXPECT_EQ(tiny->GetTextureWidth(), 2);
        EXPECT_EQ(tiny->GetTextureHeight(), 2);
    });
}

TEST_F(OpenGLTextureTest, AlphaMasksGetPowerOfTwoTexturesOfAtLeastFour) {
    struct Case {
        YSize mask;
        YSize texture;
        double u, v;
    };
    const Case cases[] = {
        {{3, 3}, {4, 4}, 0.75, 0.75}, {{5, 1}, {8, 4}, 0.625, 0.25}, {{2, 9}, {4, 16}, 0.5, 9 / 16.0}};
    window_.WithContext([&] {
        for (const Case& c : cases) {
            YAlphaMask mask;
            mask.SetSize(c.mask);
            mask.Fill(200);
            const YOpenGLTexture* record = YOpenGLTexture::GetAlphaMask(mask);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->GetTextureWidth(), c.texture.width) << c.mask.width << "x" << c.mask.height;
            EXPECT_EQ(record->GetTextureHeight(), c.texture.height) << c.mask.width << "x" << c.mask.height;
            EXPECT_DOUBLE_EQ(record->GetUExtent(), c.u);
            EXPECT_DOUBLE_EQ(record->GetVExtent(), c.v);
        }
    });
}

TEST_F(OpenGLTextureTest, LargeBitmapsAreDrawnFromSubTexturesThatAreReusedAndRebuiltAfterAChange) {
    TextureLimits limits(2048, true);
    YBitmap wide;
    wide.SetSize({3000, 100});
    for (int32_t x = 0; x < 3000; ++x)
        for (int32_t y = 0; y < 100; ++y) wide.GetPixels()[x + y * 3000] = x < 550 ? 0xFFFF0000u : 0xFF00FF00u;
    auto blit = [&](YDrawerOpenGL& gl) { gl.BitBlt(YRect{0, 0, 63, 63}, wide, YPoint{500, 0}, 255, YBlendMode::Copy); };
    const YBitmap shown = window_.Frame(blit);
    EXPECT_EQ(PixelOf(shown, 49, 10), 0xFF0000u);
    EXPECT_EQ(PixelOf(shown, 50, 10), 0x00FF00u);

    const auto* record = static_cast<const YOpenGLTexture*>(wide.GetTexture());
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->GetSubTextureCount(), 1);
    window_.WithContext([&] {
        YRect part{500, 0, 563, 63};
        const YOpenGLTexture* sub = YOpenGLTexture::Get(wide, part, 0);
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->GetSourceRect(), (YRect{500, 0, 563, 63}));
        EXPECT_EQ(part, (YRect{0, 0, 63, 63}));  // now in the sub-texture's own coordinates
        // The whole bitmap, asked for at once, never exceeds the limit.
        YRect whole{0, 0, 2999, 99};
        const YOpenGLTexture* all = YOpenGLTexture::Get(wide, whole, 0);
        ASSERT_NE(all, nullptr);
        EXPECT_LE(all->GetTextureWidth(), 2048);
    });
    const int64_t uploads = YOpenGLTexture::GetUploadCount();
    window_.Frame(blit);
    EXPECT_EQ(YOpenGLTexture::GetUploadCount(), uploads);
    EXPECT_EQ(record->GetSubTextureCount(), 2);

    wide.Fill(0xFF0000FF);  // marks the bitmap changed
    const YBitmap after = window_.Frame(blit);
    EXPECT_EQ(PixelOf(after, 10, 10), 0x0000FFu);
    EXPECT_EQ(record->GetSubTextureCount(), 1);
    EXPECT_GT(YOpenGLTexture::GetUploadCount(), uploads);
}

TEST_F(OpenGLTextureTest, PatternsRepeatASubTextureFromTheDestinationsCorner) {
    YBitmap tiles;
    tiles.SetSize({20, 20});
    tiles.Fill(0xFF000000);
    YRect dot{10, 10, 10, 10};
    tiles.FillRect(dot, 0xFFFFFFFF);  // the top-left texel of the 10 x 10 source
    const YBitmap shown = window_.Frame([&](YDrawerOpenGL& gl) {
        gl.PatBlt({5, 5, 29, 29}, tiles, {10, 10, 19, 19}, 255, YBlendMode::Copy);
    });
    for (const auto& [x, y] : {std::pair{5, 5}, {15, 5}, {25, 25}}) EXPECT_EQ(PixelOf(shown, x, y), 0xFFFFFFu) << x;
    EXPECT_EQ(PixelOf(shown, 6, 5), 0u);
    EXPECT_EQ(PixelOf(shown, 30, 30), 0u);
    const auto* record = static_cast<const YOpenGLTexture*>(tiles.GetTexture());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetSubTextureCount(), 1);  // even a small bitmap repeats from a texture of its own
}

TEST_F(OpenGLTextureTest, AStaleErrorIsNotBlamedOnTheUpload) {
    TextureLimits limits(16384, true);
    YBitmap picture;
    picture.SetSize({30, 7});
    picture.Fill(0xFF00FF00);
    const YBitmap shown = window_.Frame([&](YDrawerOpenGL& gl) {
        glEnable(0x7FFF);  // leaves GL_INVALID_ENUM behind
        gl.BitBlt(YRect{0, 0, 29, 6}, picture, YPoint{0, 0}, 255, YBlendMode::Copy);
    });
    EXPECT_TRUE(YOpenGLTexture::nonPowerOfTwoTextures);
    EXPECT_EQ(PixelOf(shown, 3, 3), 0x00FF00u);
}

TEST_F(OpenGLTextureTest, TexturesFreedOnAnotherThreadAreDeletedByTheNextFrame) {
    std::vector<std::unique_ptr<YBitmap>> bitmaps;
    for (int32_t i = 0; i < 8; ++i) {
        bitmaps.push_back(std::make_unique<YBitmap>());
        bitmaps.back()->SetSize({8 + i, 8});
        bitmaps.back()->Fill(0xFF808080);
    }
    window_.Frame([&](YDrawerOpenGL& gl) {
        for (auto& b : bitmaps) gl.BitBlt(YRect{0, 0, 7, 7}, *b, YPoint{0, 0}, 255, YBlendMode::Copy);
    });
    const int32_t live = YOpenGLTexture::GetLiveCount();
    std::thread worker([&] { bitmaps.clear(); });
    // The GUI thread keeps drawing meanwhile; only names are exchanged.
    YBitmap other;
    other.SetSize({4, 4});
    other.Fill(0xFF00FF00);
    window_.Frame([&](YDrawerOpenGL& gl) { gl.BitBlt(YRect{0, 0, 3, 3}, other, YPoint{0, 0}, 255, YBlendMode::Copy); });
    worker.join();
    EXPECT_EQ(YOpenGLTexture::GetLiveCount(), live - 8 + 1);
    // Between frames a freed texture only queues its name.
    std::thread([&] { other.Free(); }).join();
    EXPECT_GE(YOpenGLTexture::GetQueuedCount(), 1);
    window_.Frame([](YDrawerOpenGL&) {});
    EXPECT_EQ(YOpenGLTexture::GetQueuedCount(), 0);
}

TEST_F(OpenGLTextureTest, ImagesDestroyedOnAnotherThreadWhileEveryTextureGoesAreFreedOnce) {
    // The last context taking every texture with it races images that a
    // worker destroys: each record must be deleted by exactly one side
    // (AddressSanitizer and ThreadSanitizer see a second delete).
    for (int32_t round = 0; round < 8; ++round) {
        std::vector<std::unique_ptr<YBitmap>> bitmaps;
        for (int32_t i = 0; i < 1024; ++i) {
            bitmaps.push_back(std::make_unique<YBitmap>());
            bitmaps.back()->SetSize({4, 4});
            bitmaps.back()->Fill(0xFF808080);
        }
        window_.Frame([&](YDrawerOpenGL& gl) {
            for (auto& b : bitmaps) gl.BitBlt(YRect{0, 0, 3, 3}, *b, YPoint{0, 0}, 255, YBlendMode::Copy);
        });
        std::atomic<bool> started{false};
        std::thread worker([&] {
            started = true;
            while (!bitmaps.empty()) bitmaps.pop_back();
        });
        // While the worker is busy, one of its images is most likely inside
        // its texture's destructor, waiting for the lock the walk holds.
        while (!started) std::this_thread::yield();
        YOpenGLTexture::ReleaseAll();
        worker.join();
        EXPECT_EQ(YOpenGLTexture::GetLiveCount(), 0);
        window_.Frame([](YDrawerOpenGL&) {});  // deletes the names queued meanwhile
        EXPECT_EQ(YOpenGLTexture::GetQueuedCount(), 0);
    }
}

TEST(OpenGLTextures, TheLastContextTakesEveryTextureWithIt) {
    YBitmap picture;
    picture.SetSize({8, 8});
    picture.Fill(0xFFFF00FF);
    {
        GlTestWindow window;
        std::string why;
        if (!window.Open(8, 8, false, why)) GTEST_SKIP() << why;
        window.Frame([&](YDrawerOpenGL& gl) {
            gl.BitBlt(YRect{0, 0, 7, 7}, picture, YPoint{}, 255, YBlendMode::Copy);
        });
        EXPECT_NE(picture.GetTexture(), nullptr);
    }
    EXPECT_EQ(picture.GetTexture(), nullptr);
    EXPECT_EQ(YOpenGLTexture::GetQueuedCount(), 0);
    // A new share group uploads it again.
    GlTestWindow again;
    std::string why;
    if (!again.Open(8, 8, false, why)) GTEST_SKIP() << why;
    const YBitmap shown = again.Frame([&](YDrawerOpenGL& gl) {
        gl.BitBlt(YRect{0, 0, 7, 7}, picture, YPoint{}, 255, YBlendMode::Copy);
    });
    EXPECT_EQ(PixelOf(shown, 4, 4), 0xFF00FFu);
}

}  // namespace
