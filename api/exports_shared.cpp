// The shared library and the DLL carry no code of their own: the exported functions come from
// the engine library, linked in whole (see api/exports.cpp).
