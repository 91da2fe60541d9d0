// Gives the focus binding its own translation unit, where its meta-object is compiled.
#include "Kit/SearchFocus.hpp"
