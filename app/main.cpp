#include "app/shell/application.h"

int main(int argc, char** argv) { return sarvel::app::runApplication(argc, argv); }
