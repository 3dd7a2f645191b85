#pragma once

namespace brv {
struct CTypeRegistryRow;
}

namespace punchwright {

/// The product's object types, in ascending byte order of their names, ended by a row whose
/// factory is null. Start-up registers every row; a type joins the table with its class.
extern const brv::CTypeRegistryRow kTypeRegistry[];

} // namespace punchwright
