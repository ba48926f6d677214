/*
 * Hands the process arguments to the launcher and returns its exit code.
 */
#include "main/main.h"

int main(int argc, char** argv) { return vantor::process_entry(argc, argv); }
