#pragma once

// What the status says when a picture was not uploaded: why the file was refused, or that the
// service failed. Shared by the picture button and pasted or dropped pictures.

#include <string_view>

#include "service_client/image_file.h"

namespace nivra {

std::string_view uploadFailureText(ImageFileProblem problem);

}  // namespace nivra
