// The engines a sandbox runs under, told by the program's file name.
#include <gtest/gtest.h>

#include "sandbox/sandbox.h"

namespace sandbox {
namespace {

TEST(SandboxEngine, TheEngineIsDockerOrPodmanByFileName) {
  for (const char* yes : {"docker", "podman", "/usr/bin/docker", "C/Podman.EXE", "/usr/bin/docker/", "docker.exe"}) {
    EXPECT_TRUE(is_engine(yes)) << yes;
  }
  for (const char* no : {"dockerd", "docker-compose", "/", "", "..", "/usr/bin/\xff"}) {
    EXPECT_FALSE(is_engine(no)) << no;
  }
}

}  // namespace
}  // namespace sandbox
