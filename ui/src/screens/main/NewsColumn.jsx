// The news column: a placeholder while there is no news, else one card per item.
import GlassFrame from '../../kit/GlassFrame.jsx';
import { classNames } from '../../kit/classNames.js';
import RecordBoundary from './RecordBoundary.jsx';
import { newsDate, newsText } from './newsRules.js';

function NewsCard({ item }) {
  const title = typeof item.title === 'string' || typeof item.title === 'number' ? item.title : '';
  return (
    <GlassFrame className="news-frame" bevel={20} opacity={0.1} blur={20}>
      <div className="news-item">
        <h3 className="news-item-title">{title}</h3>
        <p className="news-item-text">{newsText(item.content)}</p>
        <div className="news-item-footer">
          <span className="news-item-date">{newsDate(item.date)}</span>
          <a className="news-item-link" href="#">подробнее →</a>
        </div>
      </div>
    </GlassFrame>
  );
}

export default function NewsColumn({ news, detail }) {
  return (
    <div className={classNames('column-right', detail && 'detail-view')}>
      <h2 className="column-title">НОВОСТИ</h2>
      <div className="news-list">
        {news.length === 0 ? (
          <div className="news-item">
            <h3 className="news-item-title">Загрузка новостей...</h3>
            <p className="news-item-text">Получение последних новостей с сервера</p>
          </div>
        ) : (
          news.map((item, index) => (
            // eslint-disable-next-line react/no-array-index-key -- items carry no key of their own
            <RecordBoundary key={index} record={item}>
              <NewsCard item={item} />
            </RecordBoundary>
          ))
        )}
      </div>
    </div>
  );
}
