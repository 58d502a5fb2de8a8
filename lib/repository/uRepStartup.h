// The repository's start-up and shut-down steps, called by the framework
// (framework/Framework.cpp). On Windows the start-up enters the five
// repository-object classes into the persistent class registry (right after
// the parameter classes) and makes the repository the object manager's
// source of class registrations; the shut-down takes that source away.
// Elsewhere there is no storage library, hence no repository, and both
// steps do nothing.
#pragma once

namespace zv {

void ZvRepositoryStartup();
void ZvRepositoryShutdown();

} // namespace zv
