# The dbf package names its table classes; these scripts choose one by the version byte it
# reads and writes, looked up in the classes' own lists of supported versions.
import dbf


def table_type(version):
    """The dbf_type argument of dbf.Table for the class that writes tables of this version byte."""
    names = [name for name, cls in dbf.table_types.items() if version in cls._supported_tables]
    if len(names) != 1:
        raise LookupError("the dbf package has %d table classes for version 0x%02X" % (len(names), version))
    return names[0]
