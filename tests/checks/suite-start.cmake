# SPDX-FileCopyrightText: 2026 The proctex developers
# SPDX-License-Identifier: Zlib

# The suite's start: the record of skips emptied, so that it holds this
# run's alone, and the stamp the leftover checks compare with made.
# Usage: cmake -DSTAMP=FILE -DSKIPS=FOLDER -P suite-start.cmake
file(REMOVE_RECURSE "${SKIPS}")
file(TOUCH "${STAMP}")
