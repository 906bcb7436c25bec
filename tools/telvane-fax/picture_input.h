// Pictures (PNG, JPEG, PBM/PGM/PPM, GIF, and whatever else Qt's image
// readers take) as an input kind of the converter: the first image of the
// file, composed on white where it is transparent, placed, scaled and
// dithered as every image is (images/graphics/image_fit.h). One-bit
// pictures keep their black and white as they are.
#pragma once

#include <memory>
#include <string>

#include "images/convert/fax_converter.h"

namespace tv::tool {

int CreatePictureConverter(std::unique_ptr<FaxConvertData>& out);

// Whether Qt reads pictures of this lower-case extension (".png").
bool IsPictureExtension(const std::string& ext);

}  // namespace tv::tool
