/*
 * Hands argc and argv to RunLocalInstaller and returns its result.
 */
#include "installer/local/execute.h"

int main(int argc, char* argv[])
{
    return Platforms::MacOsX::Installer::RunLocalInstaller(argc, argv);
}
