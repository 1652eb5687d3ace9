*Constants, laid out as such headers are : the values in a column, a comment after each.
#define WIDTH 10 && columns
#define HEIGHT 4 && rows
#define AREA WIDTH *HEIGHT &&cells, from the two above
#define LIMIT 5
#define GREETING 'hello' && a tab before the comment
#define NOTHING &&an empty body
