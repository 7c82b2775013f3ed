// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

// The texture that start-up leaves in the OpenGL context: its texels, read
// back from the context, and the state it is sampled with.

#include "ExpectedFrame.h"
#include "MainApp.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the 64-step colour formula in two stages: hand-worked samples first prove
// referenceTexel(), which then serves as the measure for the texture in the OpenGL context. Each
// context test builds its own MainApp and queries whatever texture that start-up left bound to
// GL_TEXTURE_2D, binding nothing itself. The MainApp has to stay alive through the queries, since
// they go to the context it made current.
struct SampleTexel {
    int row;
    int column;
    Rgb colour;
};

// Worked out by hand from the formula; they pin down the reference formula
// the other tests compare against. 15 x 17 = 255 wraps red to 0.
const SampleTexel kSampleTexels[] = {
    {0, 0, {0, 0, 0}},     {0, 63, {0, 0, 252}},    {63, 0, {0, 252, 0}},
    {1, 1, {1, 4, 4}},     {15, 17, {0, 60, 68}},   {17, 15, {0, 68, 60}},
    {16, 16, {1, 64, 64}}, {32, 32, {4, 128, 128}}, {63, 63, {144, 252, 252}},
};

// Needs no window, so a wrong formula shows here even where no context can be made. For row 32,
// column 32, red is 32 x 32 = 1024, less 4 x 255, which leaves 4; green and blue are 4 x 32 = 128.
TEST(ReferenceTexel, MatchesHandWorkedSamples)
{
    for (const SampleTexel& sample : kSampleTexels) {
        EXPECT_EQ(referenceTexel(sample.row, sample.column), sample.colour)
            << "texel (" << sample.row << ", " << sample.column << ")";
    }
}

TEST(Texture, ContextHoldsTheFormulaAtEveryTexel)
{
    const MainApp app;
    ASSERT_TRUE(app.hasWindow());

    GLint width = 0;
    GLint height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    // Checked before the read: glGetTexImage writes the texture's real size, and a larger one
    // would run past the end of the vector.
    ASSERT_EQ(width, kExpectedTextureSize);
    ASSERT_EQ(height, kExpectedTextureSize);

    std::vector<Rgb> texels(kExpectedTextureSize * kExpectedTextureSize);
    // Rgb values lie back to back in the vector, while the default alignment of 4 would pad any
    // row whose byte length is not a multiple of four.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    int mismatches = 0;
    for (int row = 0; row < kExpectedTextureSize; ++row) {
        for (int column = 0; column < kExpectedTextureSize; ++column) {
            const Rgb& got = texels[row * kExpectedTextureSize + column];
            // The count goes up for every wrong texel, but only the first five are described, so a
            // wholly wrong texture does not flood the log.
            if (!(got == referenceTexel(row, column)) && ++mismatches <= 5) {
                ADD_FAILURE() << "texel (" << row << ", " << column << "): got " << toString(got) << ", expected "
                              << toString(referenceTexel(row, column));
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(Texture, SampledNearestClampedInDecalModeFromTheDefaultTexture)
{
    const MainApp app;
    ASSERT_TRUE(app.hasWindow());

    const auto parameter = [](GLenum name) {
        GLint value = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
        return value;
    };
    EXPECT_EQ(parameter(GL_TEXTURE_WRAP_S), GL_CLAMP);
    EXPECT_EQ(parameter(GL_TEXTURE_WRAP_T), GL_CLAMP);
    EXPECT_EQ(parameter(GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    EXPECT_EQ(parameter(GL_TEXTURE_MIN_FILTER), GL_NEAREST);

    GLint environmentMode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &environmentMode);
    EXPECT_EQ(environmentMode, GL_DECAL);
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), GL_TRUE);

    // Starts at -1 so that a query which writes nothing cannot pass for the expected 0;
    // levelOneWidth does the same.
    GLint boundTexture = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
    EXPECT_EQ(boundTexture, 0) << "the image belongs in the context's default texture";

    GLint levelOneWidth = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &levelOneWidth);
    EXPECT_EQ(levelOneWidth, 0) << "no mipmaps are built";
}

} // namespace
