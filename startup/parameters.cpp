// The build parameter block. On win32 it lies in the stub's initialised data,
// marker set and zeros elsewhere, for the builder to patch; the host loads it
// from the image it runs.
#include "startup/image.h"

#ifdef _WIN32
BuildParameterBlock build_parameters = {BUILD_MARKER_BYTES};
#else
BuildParameterBlock build_parameters;
#endif
