// The shared test headers' own compile: the precompiled header is built with
// this file's flags, which every test program's sources share.
