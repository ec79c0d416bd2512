// Serial port discovery: fills the port combo box with the names of the ports present.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ENUM/port_source.h"
#include "vcl/vcl.h"

// Appends every port name of `source` to `box` (which is not emptied first), switches the box
// to sorted and selects item 0. 0 success; 1 the source could not be read; 2 it holds no
// ports. On 1 and 2 the box is not touched. `listed`, when given, receives the ports read
// (none on 1).
uint16_t EnumCOMPorts(vcl::TComboBox& box, tarnock::PortSource& source,
                      std::vector<tarnock::PortInfo>* listed = nullptr);

// The port that EnumCOMPorts selects in an empty box: the first name in order; empty when the
// source lists none or cannot be read.
std::string FirstCOMPort(tarnock::PortSource& source);
