#pragma once
// Saving textures as picture files, for debug dumps.
//
// Dumps go to one configurable folder (the current directory unless set, or
// $PLAT_DEBUG_DUMP_DIR), never to a fixed drive.
#include <string>

#include "plat/gpu/device.h"

namespace plat::gpu {

enum class ImageFileFormat { Jpg };

// Writes subresource 0 of the texture as a JPEG file (libavcodec's mjpeg).
// Formats: R8G8B8A8, B8G8R8A8, R8, R16, NV12, P010. E_INVALIDARG for other
// formats or a null texture, E_FAIL when encoding or writing fails.
HRESULT SaveTextureToFile(DeviceContext* context, Texture2D* texture, ImageFileFormat format, const std::string& path);

void set_debug_dump_folder(std::string folder);
std::string debug_dump_folder();
// The folder joined with a file name ("left.jpg").
std::string debug_dump_path(const std::string& file_name);

}  // namespace plat::gpu
