#include "shell/startup.h"

int main(int argc, char **argv)
{
    startup_run(argc, argv);
}
