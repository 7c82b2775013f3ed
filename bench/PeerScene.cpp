// SPDX-FileCopyrightText: 2026 The proctex developers
// SPDX-License-Identifier: Zlib

#include "PeerScene.h"

#include <GL/gl.h>

// Draws the picture with fixed-function OpenGL in the current context. installProctexTexture runs
// first and once, leaving texture and sampling state in the context, which drawProctexQuad relies
// on for each frame.
void installProctexTexture(TextureImage& image)
{
    fillTextureImage(image);
    glClearColor(0.0F, 0.0F, 0.0F, 0.0F);
    glTexImage2D(GL_TEXTURE_2D, 0, kTextureChannels, kTextureSize, kTextureSize, 0, GL_RGB, GL_UNSIGNED_BYTE, image);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLfloat>(GL_CLAMP));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLfloat>(GL_CLAMP));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(GL_NEAREST));
    // The default minifying filter needs mipmaps; with level 0 alone uploaded, the texture would
    // be incomplete.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(GL_NEAREST));
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(GL_DECAL));
    glEnable(GL_TEXTURE_2D);
}

void drawProctexQuad()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBegin(GL_QUADS);
    // Under identity matrices the corners at ±0.5 cover the middle half of the viewport each way.
    glColor3f(1.0F, 1.0F, 1.0F);
    glTexCoord2f(0.0F, 0.0F);
    glVertex3f(-0.5F, -0.5F, -0.5F);
    glTexCoord2f(0.0F, 1.0F);
    glVertex3f(-0.5F, 0.5F, -0.5F);
    glTexCoord2f(1.0F, 1.0F);
    glVertex3f(0.5F, 0.5F, 0.5F);
    glTexCoord2f(1.0F, 0.0F);
    glVertex3f(0.5F, -0.5F, 0.5F);
    glEnd();
}
