/*
 * Runs the setup sequence and turns its outcome into the exit code.
 */
#include "setup/sequence.hpp"

int main() { return setup::finish(setup::run()); }
