// The program's folders below its root as the build was configured (CMakeLists.txt hands them in).
// Compiled into the support library and into the start, which links nothing of the program's.
#include "support/ProgramLayout.h"

namespace tamblor::ProgramLayout {

const char startFolder[] = TAMBLOR_START_FOLDER;
const char partsFolder[] = TAMBLOR_PARTS_FOLDER;
const char dataFolder[] = TAMBLOR_DATA_FOLDER;
const char docFolder[] = TAMBLOR_DOC_FOLDER;

} // namespace tamblor::ProgramLayout
