/* Workers with different slices note each switch to them: the count of
   their own rounds at that moment. The points fall where each slice's
   16-instruction units run out. A slice of 0, or one above 127 (a
   negative slice cell), never runs. */
int seen[80];
int n = 0;
int last = -1;
int done = 0;
int counts[5];

void note(int id)
{
    counts[id] = counts[id] + 1;
    if (last != id) {
        if (n < 80)
            seen[n] = id * 1000 + counts[id];
        n++;
        last = id;
    }
}

void worker(int id, int rounds)
{
    int i;
    for (i = 0; i < rounds; i++)
        note(id);
    done++;
}

void main()
{
    start_process(worker(1, 300), 3, 100);
    start_process(worker(2, 200), 7, 100);
    start_process(worker(3, 10), 0, 100);
    start_process(worker(4, 10), 200, 100);
    while (done < 2)
        note(0);
}
