#include "console/ConsoleServer.h"
