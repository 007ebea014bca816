# A fresh, empty installation folder for the guide's C host: made anew for each run.
# cmake -DFOLDER=<folder> -P ...
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
