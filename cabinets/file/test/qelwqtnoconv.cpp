// A library for the tests that lacks the conversion function.
extern "C" __attribute__((visibility("default"))) int qelwqNotTheConversion() { return 0; }
