#pragma once
// Lines a peer can cause once per datagram are written the first time and then every 1000th,
// with the count: the platform's counter, shared with the plug-ins.
#include "plat/repeated_line.h"

using RepeatedLine = plat::RepeatedLine;
