#include "config/weldtune.h"

int main() {
    weld::run_weldtune();
}
