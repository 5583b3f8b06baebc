// The box's files are little-endian throughout: the words of platform/byte_order.h.
#pragma once

#include "platform/byte_order.h"

namespace box {

using platform::get16le;
using platform::get16le_signed;
using platform::put16le;

}  // namespace box
