// The writer fed with the picture buffer of the conversion path.
#include <gtest/gtest.h>

#include "app/AviSave.h"
#include "lib/video/QelBitmap.h"
#include "tests/avifile/AviTestSupport.h"

namespace {

using namespace avitest;

void Fill(TQelBitmap& bitmap, const TTestPicture& picture)
{
    ASSERT_TRUE(bitmap.SetSize(picture.width, picture.height, false));
    ASSERT_EQ(bitmap.stride, picture.stride);
    std::copy(picture.pixels.begin(), picture.pixels.end(), bitmap.pixels);
}

TEST(AviSaveBitmapTest, WritesThePictureBufferByItsStride)
{
    UseCompressor("uncompressed");
    std::string folder = ScratchFolder("save-bitmap");
    const std::string name = folder + "bitmap.avi";
    TTestPicture first = MakePicture(7, 5, 1), second = MakePicture(7, 5, 2), larger = MakePicture(9, 6, 3);
    TQelBitmap bitmap(true);
    TQelBitmap empty(false);
    {
        TAVISave writer;
        Fill(bitmap, larger);  // the block stays larger than the pictures that follow
        Fill(bitmap, first);
        ASSERT_TRUE(writer.Open(bitmap.width, -bitmap.height, name.c_str()));
        ASSERT_TRUE(writer.Write(bitmap, 2, true));
        Fill(bitmap, second);
        ASSERT_TRUE(writer.Write(bitmap, 1, true));
        // A picture without memory is not written, and that is no failure of the file.
        EXPECT_FALSE(writer.Write(empty, 1, true));
        EXPECT_FALSE(writer.Failed());
        ASSERT_TRUE(writer.Close());
    }
    TAviContents contents = ReadAvi(name);
    ASSERT_EQ(contents.packets.size(), 2u);
    EXPECT_EQ(contents.Shown(), (std::vector<int>{0, 0, 1}));   // the second frame repeats the first
    EXPECT_EQ(contents.packets[0], first.Dib());
    EXPECT_EQ(contents.packets[1], second.Dib());
}

}  // namespace
