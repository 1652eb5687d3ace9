// qzbase_errors.h - the error table, once: each error's name, number, message and detail format.
// The names are the constants every raise and every comparison with an error number uses; the
// table that turns numbers into messages (values/errors.cpp) is expanded from the same list. The
// numbers are fixed: programs read them back through ERROR() and AERROR().
#pragma once

namespace qzbase {

// X(name, number, message, detail format with one "%s" or nullptr), in the order of the
// language's error list. A new error is one more line here.
// clang-format off
#define QZ_ERROR_LIST(X) \
  X(kErrFileNotFound, 1, "File does not exist.", "File '%s' does not exist.") \
  X(kErrEndOfFile, 4, "End of file encountered.", nullptr) \
  X(kErrSyntax, 10, "Syntax error.", nullptr) \
  X(kErrInvalidArgument, 11, "Function argument value, type or count is invalid.", nullptr) \
  X(kErrVariableNotFound, 12, "Variable is not found.", "Variable '%s' is not found.") \
  X(kErrAliasNotFound, 13, "Alias is not found.", "Alias '%s' is not found.") \
  X(kErrBeginningOfFile, 38, "Beginning of file encountered.", nullptr) \
  X(kErrNumericOverflow, 39, "Numeric overflow. Data was lost.", "Numeric overflow in %s. Data was lost.") \
  X(kErrNoTableOpen, 52, "No table is open in the current work area.", nullptr) \
  X(kErrSqrtNegative, 61, "SQRT() argument cannot be negative.", nullptr) \
  X(kErrPowerDomain, 78, "** or ^ domain error.", nullptr) \
  X(kErrNesting, 96, "Nesting Error.", nullptr) \
  X(kErrNestingTooDeep, 103, "Allowed DO nesting or expression evaluation level exceeded.", nullptr) \
  X(kErrOperandTypeMismatch, 107, "Operator / operand type mismatch.", nullptr) \
  X(kErrInvalidPath, 202, "Invalid path or file name.", "Invalid path or file name: %s") \
  X(kErrNotAnArray, 232, "Not an array.", "'%s' is not an array.") \
  X(kErrUserDefined, 1098, "User defined Error.", "%s") \
  X(kErrTooFewArguments, 1229, "Too few arguments.", nullptr) \
  X(kErrSubscriptOutOfRange, 1234, "Subscript is outside defined range.", nullptr) \
  X(kErrInvalidConnectionHandle, 1466, "Connection handle is invalid", nullptr) \
  X(kErrSqlStatementRequired, 1472, "SQL statement parameter is required for non-prepared SQLEXEC() calls.", nullptr) \
  X(kErrConnectivity, 1526, "Connectivity error.", "Connectivity error. %s") \
  X(kErrThisPropertyReadOnly, 1533, "This property is read-only.", nullptr) \
  X(kErrAccessDenied, 1705, "File access denied.", "File access denied %s.") \
  X(kErrClassNotFound, 1733, "Class definition not found.", "Class definition %s not found") \
  X(kErrPropertyNotFound, 1734, "Property not found.", "Property %s not found") \
  X(kErrPropertyReadOnly, 1743, "Property is read-only.", "Property '%s' is read-only.") \
  X(kErrPropertyIsClassMember, 1760, "Property is a class-member.", "Property '%s' is a class-member.") \
  X(kErrInvalidSession, 1540, "Session number is invalid.", nullptr) \
  X(kErrNotAnObject, 1924, "Not an object.", "%s is not an object.") \
  X(kErrNotValidInClass, 1927, "Statement is not valid in a class definition.", nullptr) \
  X(kErrVariableRedefined, 1960, "Illegal redefinition of variable.", "Illegal redefinition of variable '%s'.") \
  X(kErrDllCallException, 2027, "Declare DLL call caused an exception.", nullptr) \
  X(kErrInvalidDate, 2034, "Date / datetime evaluated to an invalid value.", nullptr) \
  X(kErrRecursiveTextmerge, 2044, "Textmerge is recursive.", nullptr) \
  X(kErrUnhandledException, 2059, "Unhandled Structured Exception.", nullptr) \
  X(kErrNoSuchMember, 2061, "Index or expression does not match an existing member of the collection.", nullptr) \
  X(kErrNoDebugger, 9001, "Debugger not available. Connect the debugger and try again(r).", nullptr) \
  X(kErrNotAvailable, 1001, "Feature is not available.", "Feature '%s' is not available.") \
  X(kErrCharsetNotSupported, 9003, "Charset not supported.", "Charset '%s' not supported.") \
  X(kErrTemporaryByReference, 9004, "Temporary R-Value cannot be passed by reference.", nullptr) \
  X(kErrAbstractClass, 9005, "Class is abstract.", "Class '%s' is abstract.") \
  X(kErrTableEngine, 9006, "Native error in table engine, please close the workearea.", "Native error in table engine: '%s'") \
  X(kErrPatternSyntax, 9007, "Syntax error in pattern reported by matching engine.", nullptr) \
  X(kErrPointerFromProperty, 9008, "Unable to create pointer from property.", nullptr) \
  X(kErrReadingFile, 1104, "Error reading file.", "Error reading file '%s'.") \
  X(kErrWritingFile, 1105, "Error writing to file.", "Error writing to file '%s'.") \
  X(kErrCurrencyOutOfRange, 1988, "Currency value is out of range.", nullptr) \
  X(kErrMissingParameters, 94, "Must specify additional parameters.", nullptr) \
  X(kErrCannotCreateFile, 1102, "Cannot create file.", "Cannot create file '%s'.") \
  X(kErrCannotCreateTempFile, 1101, "Cannot create temporary file.", "Cannot create temporary file in '%s'.") \
  X(kErrInvalidByteSequence, 9009, "Cannot convert byte sequence to valid characters.", "Cannot convert byte sequence to valid '%s' characters.") \
  X(kErrDuplicateFieldNames, 1156, "Duplicate field names.", nullptr) \
  X(kErrTagNotFound, 1683, "Index tag is not found.", "Index tag '%s' is not found.") \
  X(kErrCursorReadOnly, 111, "Cannot update the cursor, since it is read-only.", "Cannot update the cursor %s, since it is read-only.") \
  X(kErrFileInUse, 3, "File is in use.", nullptr) \
  X(kErrRecordOutOfRange, 5, "Record is out of range.", nullptr) \
  X(kErrStackOverflow, 9010, "Stack overflow.", nullptr) \
  X(kErrCharsetTranslation, 9011, "Character set translation failed.", "Cannot convert string to charset '%s'.") \
  X(kErrFieldWidthOrDecimals, 1713, "Field width or number of decimal places is invalid.", nullptr) \
  X(kErrNoIndexOrder, 26, "Table has no index order set.", nullptr) \
  X(kErrFieldNotNullable, 1581, "Field does not accept null values.", "Field %s does not accept null values.") \
  X(kErrInvalidFieldWidth, 1731, "Field width or number of decimal places is invalid.", nullptr) \
  X(kErrBeginTransactionFailed, 1590, "BEGIN TRANSACTION command failed.", "BEGIN TRANSACTION command failed. %s") \
  X(kErrEndWithoutBegin, 1591, "END TRANSACTION command cannot be issued without a corresponding BEGIN TRANSACTION command.", nullptr) \
  X(kErrRollbackWithoutBegin, 1592, "ROLLBACK command cannot be issued without a corresponding BEGIN TRANSACTION command.", nullptr) \
  X(kErrIfElseEndifMissing, 1211, "An IF | ELSE | ENDIF statement is missing.", nullptr) \
  X(kErrRecursiveMacro, 1206, "Recursive macro definition.", nullptr) \
  X(kErrOutsideWith, 1940, "Expression is not valid outside of WITH/ENDWITH.", nullptr) \
  X(kErrKeyExists, 2062, "The specified Key already exists.", nullptr) \
  X(kErrOleException, 1429, "OLE IDispatch exception.", "%s") \
  X(kErrInvalidSetArgument, 231, "Invalid argument used with the SET function.", nullptr) \
  X(kErrParserStackExhausted, 9013, "Parser stack exhausted.", nullptr) \
  X(kErrAmbiguousSyntax, 9012, "Syntax is ambiguous.", nullptr) \
  X(kErrUnsafePointer, 9014, "Cannot pass unsafe pointer in this context.", nullptr) \
  X(kErrInvalidArrayDimensions, 230, "Array dimensions are invalid.", nullptr) \
  X(kErrDataTypeMismatch, 9, "Data type mismatch.", nullptr) \
  X(kErrIntegerOutOfRange, 9015, "Integer value is out of range.", nullptr) \
  X(kErrFileExists, 7, "File already exists.", "File '%s' already exists.") \
  X(kErrUpdateConflict, 1585, "Update conflict.", "Update conflict in cursor '%s'.") \
  X(kErrRuleRecursion, 1887, "Illegal recursion in rule evaluation.", nullptr) \
  X(kErrUnknownExpressionType, 2201, "Cannot determine data type of the expression.", nullptr) \
  X(kErrInvalidKeyLength, 112, "Invalid key length.", nullptr) \
  X(kErrUniquenessViolated, 1884, "Uniqueness of index is violated.", "Uniqueness of index %s is violated.") \
  X(kErrInvalidTableNumber, 17, "Table number is invalid.", nullptr) \
  X(kErrAliasInUse, 24, "Alias name is already in use.", nullptr) \
  X(kErrBomInvalid, 9016, "File BOM is missing or invalid.", nullptr) \
  X(kErrExclusiveRequired, 110, "File must be opened exclusively.", nullptr) \
  X(kErrFileReadOnly, 1718, "File is read-only.", "File %s is read-only.") \
  X(kErrFilterNotLogical, 37, "You must use a logical expression with FILTER.", nullptr) \
  X(kErrCannotDropAllColumns, 1871, "Cannot DROP all existing columns.", nullptr) \
  X(kErrTableChangesImpossible, 1531, "The table changes cannot be performed.", "The table changes cannot be performed as the index or filter expression for index %s would be invalid.") \
  X(kErrFieldReadOnly, 2088, "Field is read-only", "Field %s is read-only") \
  X(kErrForWhileNotLogical, 1127, "You must use a logical expression with a FOR or WHILE clause.", nullptr) \
  X(kErrInvalidForMemoField, 34, "Operation is invalid for a Memo, Blob, General or Picture field.", nullptr) \
  X(kErrStructuralCdxNotFound, 1707, "Structural .CDX file is not found.", "Structural .CDX file '%s' is not found.") \
  X(kErrInvalidFieldName, 1712, "Field name is a duplicate or invalid.", nullptr) \
  X(kErrMemoFileInvalid, 41, "Memo file is missing or is invalid.", "Memo file %s is missing or is invalid.") \
  X(kErrIndexRejectsNull, 1886, "Index does not accept NULL.", nullptr) \
  X(kErrNotATable, 15, "Is not a table.", "%s is not a table.") \
  X(kErrTableCorrupted, 2091, "Table has become corrupted. The table will need to be repaired before using again.", "Table '%s' has become corrupted. The table will need to be repaired before using again.") \
  X(kErrTagNameTooLong, 1888, "Tag name is too long.", "Tag name '%s' is too long.") \
  X(kErrTagNameInvalid, 1899, "Tag name contains invalid characters.", "Tag name '%s' contains invalid characters.") \
  X(kErrTable, 9902, "Generic table error.", nullptr) \
  X(kErrFilesystem, 9901, "Generic filesystem error.", nullptr) \
  X(kErrInvalidBinaryIndex, 2156, "Invalid index expression for a Binary index.", nullptr) \
  X(kErrIndexCorrupted, 2066, "Index file is corrupted. Please rebuild it.", "Index file '%s' is corrupted. Please rebuild it.") \
  X(kErrOutOfMemory, 43, "There is not enough memory to complete this operation.", nullptr) \
  X(kErrStringTooLong, 1903, "String is too long to fit.", nullptr) \
  X(kErrRecordInUse, 109, "Record is in use by another user.", "Record %s is in use by another user.") \
  X(kErrPatternTimeLimit, 9017, "Matching engine stopped: the pattern takes too long on this text.", nullptr) \
  X(kErrPatternMemoryLimit, 9018, "Matching engine stopped: the pattern needs too much memory on this text.", nullptr)

// clang-format on

#define QZ_ERROR_NAME(name, number, message, format) inline constexpr int name = number;
// Each X entry becomes one constant in namespace qzbase, and its message and format arguments are
// dropped here. For example, X(kErrSyntax, 10, ...) expands to inline constexpr int kErrSyntax =
// 10;. Being inline constexpr, every file that includes this header shares one definition and can
// use the names in switch labels. The constants come out in list order, not sorted by number. A
// repeated name fails to compile as a redefinition, but nothing here checks that the numbers
// differ. The #undef after this line keeps the helper name free for other expansions of the list.
QZ_ERROR_LIST(QZ_ERROR_NAME)
#undef QZ_ERROR_NAME

}  // namespace qzbase
