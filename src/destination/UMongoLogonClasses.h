// Registration of the MongoDB logon classes that are created by qualified name.
#pragma once

namespace corvessa {

// Registers "UMongoLogonOption.TMongoLogonOption".
void RegisterMongoLogonClasses();

} // namespace corvessa
