// The export commands of the results and thumbnail panels.
#include "app/MainUnit.h"

#include "raster/Errors.h"

namespace lanternix {

namespace {
[[noreturn]] void NotYet() { throw Exception("saving is not wired yet"); }
} // namespace

void TForm1::suiButton3Click() { NotYet(); }
void TForm1::suiButton4Click() { NotYet(); }
void TForm1::suiButton5Click() { NotYet(); }
void TForm1::suiButton6Click() { NotYet(); }
void TForm1::suiButton10Click() { NotYet(); }
void TForm1::suiButton11Click() { NotYet(); }
void TForm1::suiButton12Click() { NotYet(); }
void TForm1::suiButton13Click() { NotYet(); }
void TForm1::suiButton14Click() { NotYet(); }

} // namespace lanternix
