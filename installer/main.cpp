// QD4019: installs ZORQUEL from the installation medium.
#include "installer.h"

int main() { return qi::InstallerMain(); }
