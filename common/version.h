// The version both programs report, from the build (the project's version in CMakeLists.txt).
#pragma once

#ifndef PLANOX_VERSION
#define PLANOX_VERSION "1.0"
#endif
